import * as React from "react";
import { cn } from "@/lib/utils";

function div(name: string, base: string) {
  const C = React.forwardRef<HTMLDivElement, React.HTMLAttributes<HTMLDivElement>>(({ className, ...props }, ref) => (
    <div ref={ref} className={cn(base, className)} {...props} />
  ));
  C.displayName = name;
  return C;
}

export const Card = div("Card", "rounded-xl border bg-card text-card-foreground shadow");
export const CardHeader = div("CardHeader", "flex flex-col space-y-1.5 p-6");
export const CardTitle = div("CardTitle", "font-semibold leading-none tracking-tight");
export const CardDescription = div("CardDescription", "text-sm text-muted-foreground");
export const CardContent = div("CardContent", "p-6 pt-0");
export const CardFooter = div("CardFooter", "flex items-center p-6 pt-0");
