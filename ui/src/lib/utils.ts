import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// The caller's classes come last, so they win over the kit's own.
export function cn(...inputs: ClassValue[]) {
  return twMerge(clsx(inputs));
}
