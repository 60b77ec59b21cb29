// The pages' frames; their content comes with the pages themselves.
import { useParams } from "react-router";

function Page({ title }: { title: string }) {
  return (
    <main className="p-6">
      <h1 className="font-semibold">{title}</h1>
    </main>
  );
}

export function HomePage() {
  const { id } = useParams();
  return <Page title={id ? "Collection" : "Snippets"} />;
}
export const DebugPage = () => <Page title="Debug" />;
export const SnippetDetailPage = () => <Page title="Snippet" />;
export const CreateSnippetPage = () => <Page title="New snippet" />;
export const DeveloperPlayground = () => <Page title="Playground" />;
export const SettingsPage = () => <Page title="Settings" />;
