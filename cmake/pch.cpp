// The target that compiles the shared precompiled header (see
// pinebox_precompile_headers); it has no code of its own.
