import { useLayoutEffect, useRef } from "react";
import DOMPurify from "dompurify";
import { marked } from "marked";

// Marked passes raw HTML through, so its output is sanitised before it
// reaches the page.
export function renderMarkdown(value: string): string {
  return DOMPurify.sanitize(marked.parse(value, { async: false }) as string);
}

export function MarkdownPreview({ value = "# Default Value" }: { value?: string }) {
  const box = useRef<HTMLDivElement>(null);
  // In place before the page is laid out, so that a card is measured with
  // its document.
  useLayoutEffect(() => {
    if (box.current) box.current.innerHTML = renderMarkdown(value);
  }, [value]);
  return (
    <div className="p-4 bg-gray-900 rounded-lg">
      <div ref={box} className="markdown-body prose prose-lg max-w-none text-gray-100" />
    </div>
  );
}
