import { useRef, useState, type FocusEvent, type KeyboardEvent, type PointerEvent } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import type { Location } from "react-router";
import { Button } from "@/components/ui/button";
import { Form, FormControl, FormField, FormItem, FormLabel, FormMessage } from "@/components/ui/form";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { snippetSchema, type SnippetFormValues } from "@/lib/schema";
import type { Snippet } from "@/lib/types";
import { useToastsAbove } from "@/lib/toastRoom";
import { useSnippetStore } from "@/store/snippets";
import { CodeEditor } from "./CodeEditor";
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

const inEditor = (target: EventTarget | null) => target instanceof Element && target.closest(".monaco-editor") !== null;

// A key that changes the code: Tab indents from then on.
const edits = (e: KeyboardEvent) =>
  e.ctrlKey || e.metaKey
    ? e.key === "v" || e.key === "x"
    : !e.altKey && (e.key.length === 1 || e.key === "Enter" || e.key === "Backspace" || e.key === "Delete");

// What Tab does in the code editor of a form. Reached from the keyboard,
// Tab and Shift+Tab go on to the next or previous field, so that the form
// can be crossed by Tab alone; once the code is clicked or typed in, Tab
// indents, and Escape gives Tab back to the fields. A hint says which,
// while the editor has the focus.
function useCodeTab() {
  const [focused, setFocused] = useState(false);
  const [indents, setIndents] = useState(false);
  const indenting = useRef(false);
  const pointed = useRef(false);
  const setMode = (on: boolean) => {
    indenting.current = on;
    setIndents(on);
  };
  const fieldProps = {
    onPointerDownCapture: (e: PointerEvent) => {
      if (!inEditor(e.target)) return;
      pointed.current = true;
      setMode(true);
    },
    onFocus: (e: FocusEvent) => {
      if (!inEditor(e.target) || inEditor(e.relatedTarget)) return;
      setFocused(true);
      if (!pointed.current) setMode(false);
      pointed.current = false;
    },
    onBlur: (e: FocusEvent) => {
      if (inEditor(e.target) && !inEditor(e.relatedTarget)) setFocused(false);
    },
    // Before the editor sees the key: a Tab it never sees moves the focus.
    onKeyDownCapture: (e: KeyboardEvent) => {
      if (!inEditor(e.target)) return;
      if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
        if (!indenting.current) e.stopPropagation();
      } else if (e.key === "Escape") {
        setMode(false);
      } else if (edits(e)) {
        if (!indenting.current) setMode(true);
      }
    },
  };
  const hint = !focused ? null : indents ? CODE_TAB_HINTS.indents : CODE_TAB_HINTS.fields;
  return { fieldProps, hint };
}

const CODE_TAB_HINTS = {
  indents: "Tab indents. Press Esc, then Tab, to go to the next field.",
  fields: "Tab goes to the next field. Once you type in the code, Tab indents.",
};

// The hint beside the submit button, in a room as high as its longest text
// at the bar's width. The hint goes as a press on the button takes the focus
// from the editor: were its lines to go with it, the bar would shrink and
// the button slip from under the pointer before the release.
function CodeTabHint({ hint }: { hint: string | null }) {
  return (
    <div className="pointer-events-none mr-auto grid self-center text-[0.8rem]">
      {Object.values(CODE_TAB_HINTS).map((text) => (
        <span key={text} aria-hidden="true" className="invisible col-start-1 row-start-1 px-2">
          {text}
        </span>
      ))}
      <p
        aria-live="polite"
        className="col-start-1 row-start-1 self-center justify-self-start rounded bg-background px-2 text-muted-foreground empty:px-0"
      >
        {hint}
      </p>
    </div>
  );
}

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
  const codeTab = useCodeTab();
  const bar = useRef<HTMLDivElement>(null);
  useToastsAbove(bar, "1rem");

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
                <div {...codeTab.fieldProps}>
                  <CodeEditor
                    value={content}
                    language={chosen?.lang_id ?? ""}
                    options={FORM_EDITOR_OPTIONS}
                    onChange={field.onChange}
                  />
                </div>
              </FormControl>
              <FormMessage />
            </FormItem>
          )}
        />
        <div ref={bar} className="sticky bottom-4 py-4 flex justify-end">
          <CodeTabHint hint={codeTab.hint} />
          <Button type="submit">{submitButtonText}</Button>
        </div>
      </form>
    </Form>
  );
}
