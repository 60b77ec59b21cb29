import { z } from "zod";

export const languageSchema = z.object({
  name: z.string().min(1, "Language name is required"),
  lang_id: z.string().min(1, "Language ID is required"),
});

export const snippetSchema = z.object({
  title: z.string().min(1, "Title is required"),
  language: languageSchema,
  tags: z.array(z.string()),
  content: z.string(),
});

export type SnippetFormValues = z.infer<typeof snippetSchema>;
