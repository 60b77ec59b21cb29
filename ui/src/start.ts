// The page script's first module: the start-up's commands go out, in the
// start-up's order, before the rest of the script runs.
import { sendFirstReads } from "./firstReads";
import type { CommandName } from "./lib/catalogue";

const FIRST: CommandName[] = ["get_settings", "get_all_languages", "get_all_snippets", "get_all_tags", "init_db", "get_os"];
sendFirstReads(FIRST);
