export { HomePage } from "./HomePage";
export { DebugPage } from "./DebugPage";
export { SnippetDetailPage } from "./SnippetDetailPage";
export { CreateSnippetPage } from "./CreateSnippetPage";
export { DeveloperPlayground } from "./DeveloperPlayground";
export { SettingsPage } from "./SettingsPage";
