import { useState } from "react";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Separator } from "@/components/ui/separator";
import type { Theme } from "@/lib/types";
import { useSettingsStore } from "@/store/settings";

const THEMES: { value: Theme; text: string }[] = [
  { value: "light", text: "Light" },
  { value: "dark", text: "Dark" },
  { value: "system", text: "System" },
];

export function SettingsPage() {
  // Taken once: a stored theme that arrives later does not move the select.
  const [start] = useState(() => useSettingsStore.getState().theme);
  return (
    <main className="p-4 pt-0">
      <header className="sticky top-0 z-10 bg-background text-foreground py-4">
        <h1 className="text-xl font-bold block">Settings</h1>
      </header>
      <section className="pt-4">
        <h2 className="text-md font-bold pb-2">Theme</h2>
        <Select defaultValue={start} onValueChange={(v) => void useSettingsStore.getState().setTheme(v as Theme)}>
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
