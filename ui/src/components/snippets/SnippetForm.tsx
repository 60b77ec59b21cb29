import { useId, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import type { Location } from "react-router";
import { Button } from "@/components/ui/button";
import { Form, FormControl, FormField, FormItem, FormLabel, FormMessage } from "@/components/ui/form";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { snippetSchema, type SnippetFormValues } from "@/lib/schema";
import type { Snippet } from "@/lib/types";
import { useStandsOver } from "@/lib/standing";
import { useToastsAbove } from "@/lib/toastRoom";
import { useSnippetStore } from "@/store/snippets";
import { CodeEditor, CodeTabHint, CodeTabHintOutlet } from "./CodeEditor";
import { MultiSelect } from "./MultiSelect";

export const FORM_EDITOR_OPTIONS = {
  ariaLabel: "Code",
  readOnly: false,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  domReadOnly: false,
  renderLineHighlight: "none",
  hideCursorInOverviewRuler: true,
  scrollbar: { vertical: "hidden", horizontal: "visible", handleMouseWheel: false },
};

export type SnippetFormProps = {
  submitButtonText: string;
  onSubmitHandle: (values: SnippetFormValues) => void | Promise<void>;
  snippet?: Snippet;
  location?: Location;
};

export function SnippetForm({ submitButtonText, onSubmitHandle, snippet, location }: SnippetFormProps) {
  const languageOptions = useSnippetStore((s) => s.languageOptions);
  const tagOptions = useSnippetStore((s) => s.tagOptions);
  const pasted = (location?.state as { content?: unknown } | null)?.content;
  const form = useForm<SnippetFormValues>({
    resolver: zodResolver(snippetSchema),
    defaultValues: {
      title: snippet?.title ?? "",
      language: snippet?.language,
      tags: snippet?.tags ?? [],
      content: typeof pasted === "string" && pasted !== "" ? pasted : (snippet?.content ?? ""),
    },
  });
  const chosen = form.watch("language");
  const content = form.watch("content");
  // The code editor's Tab hint stands beside the submit button, in sight
  // wherever the editor is scrolled to.
  const [codeTabHint, setCodeTabHint] = useState<string | null>(null);
  const hintId = useId();
  const outlet = useMemo(() => ({ show: setCodeTabHint, id: hintId }), [hintId]);
  const bar = useRef<HTMLDivElement>(null);
  useToastsAbove(bar, "1rem");
  useStandsOver(bar);

  return (
    <Form {...form}>
      <form onSubmit={form.handleSubmit((v) => onSubmitHandle(v))} className="space-y-8">
        <FormField
          control={form.control}
          name="title"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Title</FormLabel>
              <FormControl>
                <Input {...field} />
              </FormControl>
              <FormMessage />
            </FormItem>
          )}
        />
        <FormField
          control={form.control}
          name="language"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Language</FormLabel>
              <Select
                value={field.value?.lang_id ?? ""}
                onValueChange={(v) => {
                  const option = languageOptions.find((o) => o.value === v);
                  if (option) field.onChange({ lang_id: option.value, name: option.label });
                }}
              >
                <FormControl>
                  <SelectTrigger ref={field.ref}>
                    <SelectValue placeholder="Select Language" />
                  </SelectTrigger>
                </FormControl>
                <SelectContent>
                  {languageOptions
                    .filter((o) => o.value.trim() !== "")
                    .map((o) => (
                      <SelectItem key={o.value} value={o.value}>
                        {o.label}
                      </SelectItem>
                    ))}
                </SelectContent>
              </Select>
              <FormMessage />
            </FormItem>
          )}
        />
        <FormField
          control={form.control}
          name="tags"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Tags</FormLabel>
              <FormControl>
                <MultiSelect
                  options={tagOptions}
                  defaultValue={snippet?.tags ?? []}
                  onValueChange={field.onChange}
                  placeholder="Select Tags"
                  variant="inverted"
                  animation={2}
                  maxCount={3}
                  allowAddNew
                />
              </FormControl>
              <FormMessage />
            </FormItem>
          )}
        />
        <FormField
          control={form.control}
          name="content"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Code</FormLabel>
              <FormControl>
                <div>
                  <CodeTabHintOutlet.Provider value={outlet}>
                    <CodeEditor
                      value={content}
                      language={chosen?.lang_id ?? ""}
                      options={FORM_EDITOR_OPTIONS}
                      onChange={field.onChange}
                    />
                  </CodeTabHintOutlet.Provider>
                </div>
              </FormControl>
              <FormMessage />
            </FormItem>
          )}
        />
        <div ref={bar} className="sticky bottom-4 py-4 flex justify-end">
          <CodeTabHint hint={codeTabHint} id={hintId} className="mr-auto self-center" />
          <Button type="submit">{submitButtonText}</Button>
        </div>
      </form>
    </Form>
  );
}
