// The options of an editor that shows a snippet without letting it change:
// the snippet's page and the warmed-up editor both use them.
export const READ_ONLY_OPTIONS = {
  readOnly: true,
  domReadOnly: true,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  cursorBlinking: "solid",
  renderLineHighlight: "none",
  hideCursorInOverviewRuler: true,
  scrollbar: { vertical: "hidden", horizontal: "visible", handleMouseWheel: false },
};
