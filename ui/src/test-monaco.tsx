import { useState } from "react";

// jsdom cannot run the editor; tests see a text area carrying its props,
// and previews one plain run per line.
type Props = {
  value?: string;
  language?: string;
  theme?: string;
  options?: { readOnly?: boolean };
  onChange?: (v: string | undefined) => void;
};

export default function Editor({ value, language, theme, options, onChange }: Props) {
  // The editor makes its list of suggestions as the code is first typed in,
  // and keeps it in the page after the code's input, as the real one does.
  const [typed, setTyped] = useState(false);
  return (
    <div className="monaco-editor">
      <textarea
        className="inputarea"
        aria-label="Code"
        data-testid="editor"
        data-language={language}
        data-theme={theme}
        readOnly={!!options?.readOnly}
        value={value ?? ""}
        onChange={(e) => {
          setTyped(true);
          onChange?.(e.target.value);
        }}
      />
      {typed && <div role="listbox" aria-label="Suggest" tabIndex={0} />}
    </div>
  );
}

// Nothing to warm or define, and no layers to run ahead.
export function defineThemes(): void {}
export function* warmUp(): Generator<void, void, void> {}
export const layers: (() => Promise<unknown>)[] = [];

type Line = { text: string; className: string }[];
const plain = (lines: string[]): Line[] => lines.map((l) => (l === "" ? [] : [{ text: l, className: "mtk1" }]));
export const colorizeNow = (lines: string[]) => plain(lines);
export const colorize = async (lines: string[]) => plain(lines);
