// The shapes the page exchanges with the back end.
export type RecordId = { id: { String: string }; tb: string };
export type Language = { name: string; lang_id: string };

export type Snippet = {
  id: RecordId;
  title: string;
  language: Language;
  tags: string[];
  content: string;
  created_at: Date;
};

export type Option = { label: string; value: string };

export type Theme = "light" | "dark" | "system";

export type FolderItem = {
  id: string;
  title: string;
  expanded?: boolean | null;
  children?: FolderItem[] | null;
  parent_id?: string | null;
};

export type Settings = { theme: Theme; folders: FolderItem[] };
