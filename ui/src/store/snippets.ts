import { create } from "zustand";
import type { Option, Snippet } from "@/lib/types";

const byLabel = (options: Option[]) => options.sort((a, b) => a.label.localeCompare(b.label));

export interface SnippetState {
  os: string;
  snippets: Snippet[];
  currentSnippet: Snippet | null;
  searchQuery: string;
  selectedLanguages: string[];
  selectedTags: string[];
  columns: number;
  languageOptions: Option[];
  tagOptions: Option[];
  selectedSnippet: Snippet | null;
  addTagDialogOpen: boolean;
  setOs: (os: string) => void;
  setSnippets: (snippets: Snippet[]) => void;
  setCurrentSnippet: (snippet: Snippet | null) => void;
  setSearchQuery: (query: string) => void;
  setSelectedLanguages: (values: string[]) => void;
  setSelectedTags: (values: string[]) => void;
  setColumns: (columns: number) => void;
  setLanguageOptions: (options: Option[]) => void;
  setTagOptions: (options: Option[]) => void;
  setSelectedSnippet: (snippet: Snippet | null) => void;
  setAddTagDialogOpen: (open: boolean) => void;
  resetFilters: () => void;
  updateSnippet: (snippet: Snippet) => void;
}

export const useSnippetStore = create<SnippetState>()((set) => ({
  os: "",
  snippets: [],
  currentSnippet: null,
  searchQuery: "",
  selectedLanguages: [],
  selectedTags: [],
  columns: 2,
  languageOptions: [],
  tagOptions: [],
  selectedSnippet: null,
  addTagDialogOpen: false,
  setOs: (os) => set({ os }),
  setSnippets: (snippets) => set({ snippets }),
  setCurrentSnippet: (currentSnippet) => set({ currentSnippet }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setSelectedLanguages: (selectedLanguages) => set({ selectedLanguages }),
  setSelectedTags: (selectedTags) => set({ selectedTags }),
  setColumns: (columns) => set({ columns }),
  setLanguageOptions: (options) => set({ languageOptions: byLabel(options) }),
  setTagOptions: (options) => set({ tagOptions: byLabel(options) }),
  setSelectedSnippet: (selectedSnippet) => set({ selectedSnippet }),
  setAddTagDialogOpen: (addTagDialogOpen) => set({ addTagDialogOpen }),
  resetFilters: () => set({ searchQuery: "", selectedLanguages: [], selectedTags: [] }),
  updateSnippet: (snippet) =>
    set((state) => ({
      snippets: state.snippets.map((s) => (s.id === snippet.id ? snippet : s)),
      selectedSnippet: state.selectedSnippet?.id === snippet.id ? snippet : state.selectedSnippet,
    })),
}));
