import { MemoryRouter, Route, Routes } from "react-router";
import { AppLayout } from "@/components/layout/AppLayout";
import {
  CreateSnippetPage,
  DebugPage,
  DeveloperPlayground,
  HomePage,
  SettingsPage,
  SnippetDetailPage,
} from "@/pages";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<AppLayout />}>
        <Route index element={<HomePage />} />
        <Route path="debug" element={<DebugPage />} />
        <Route path="/snippet/new" element={<CreateSnippetPage />} />
        <Route path="/snippet/:id" element={<SnippetDetailPage />} />
        <Route path="/test" element={<DeveloperPlayground />} />
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="/folder/:id" element={<HomePage />} />
        <Route path="*" element={<div>404</div>} />
      </Route>
    </Routes>
  );
}

export default function App() {
  return (
    <MemoryRouter>
      <AppRoutes />
    </MemoryRouter>
  );
}
