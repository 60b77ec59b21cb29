// jsdom cannot run the editor; tests see a text area carrying its props.
type Props = {
  value?: string;
  language?: string;
  theme?: string;
  options?: { readOnly?: boolean };
  onChange?: (v: string | undefined) => void;
};

export default function Editor({ value, language, theme, options, onChange }: Props) {
  return (
    <textarea
      data-testid="editor"
      data-language={language}
      data-theme={theme}
      readOnly={!!options?.readOnly}
      value={value ?? ""}
      onChange={(e) => onChange?.(e.target.value)}
    />
  );
}
