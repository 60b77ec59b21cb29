import { useRef, useState } from "react";
import { SheetToggle } from "@/components/layout/SheetToggle";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Separator } from "@/components/ui/separator";
import { useStandsOver } from "@/lib/standing";
import type { Theme } from "@/lib/types";
import { useSettingsStore } from "@/store/settings";

const THEMES: { value: Theme; text: string }[] = [
  { value: "light", text: "Light" },
  { value: "dark", text: "Dark" },
  { value: "system", text: "System" },
];

export function SettingsPage() {
  // Taken once: a stored theme that arrives later does not move the select;
  // a failed save that puts the stored theme back does.
  const [shown, setShown] = useState(() => {
    const { theme, revertCount } = useSettingsStore.getState();
    return { theme, revertCount };
  });
  const revertCount = useSettingsStore((s) => s.revertCount);
  const header = useRef<HTMLElement>(null);
  useStandsOver(header);
  if (revertCount !== shown.revertCount) setShown({ theme: useSettingsStore.getState().theme, revertCount });
  return (
    <main className="p-4 pt-0">
      <header ref={header} className="sticky top-0 z-10 flex items-center gap-2 bg-background text-foreground py-4">
        <SheetToggle />
        <h1 className="text-xl font-bold block">Settings</h1>
      </header>
      <section className="pt-4">
        <h2 className="text-md font-bold pb-2">Theme</h2>
        <Select
          value={shown.theme}
          onValueChange={(v) => {
            setShown({ ...shown, theme: v as Theme });
            void useSettingsStore.getState().setTheme(v as Theme);
          }}
        >
          <SelectTrigger className="w-[180px]">
            <SelectValue placeholder="Theme" />
          </SelectTrigger>
          <SelectContent>
            {THEMES.map((t) => (
              <SelectItem key={t.value} value={t.value}>
                {t.text}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </section>
      <Separator className="my-4" />
    </main>
  );
}
