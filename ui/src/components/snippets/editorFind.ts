// The editor's closed find box stays in the page, slid up out of sight: its
// buttons would still take Tab there, and a Space would change the search
// unseen. Closed, it is inert. It comes alive as it is revealed, before the
// editor moves the focus into it (hidden until the editor's own timeout
// later, it could not take the focus, and the word typed next went into the
// code); it goes inert once the editor has taken the focus back on closing.
import * as monaco from "monaco-editor/esm/vs/editor/edcore.main";

type FindState = { isRevealed: boolean; onFindReplaceStateChange(f: (e: { isRevealed: boolean }) => void): unknown };
type Editor = {
  getDomNode(): HTMLElement | null;
  getContribution(id: string): { getState(): FindState } | null;
};

function closedFindTakesNoFocus(editor: Editor) {
  const state = editor.getContribution("editor.contrib.findController")?.getState();
  if (!state) return;
  const box = () => editor.getDomNode()?.querySelector<HTMLElement>(".find-widget") ?? null;
  state.onFindReplaceStateChange((e) => {
    if (!e.isRevealed) return;
    if (state.isRevealed) box()?.removeAttribute("inert");
    else
      queueMicrotask(() => {
        if (!state.isRevealed) box()?.setAttribute("inert", "");
      });
  });
}

monaco.editor.onDidCreateEditor(closedFindTakesNoFocus);
