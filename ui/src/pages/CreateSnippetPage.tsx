import { useEffect } from "react";
import { ChevronLeft } from "lucide-react";
import { useLocation, useNavigate, type Location } from "react-router";
import { toast } from "sonner";
import { SheetToggle } from "@/components/layout/SheetToggle";
import { SnippetForm } from "@/components/snippets/SnippetForm";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { createSnippet } from "@/lib/api";
import { showError } from "@/lib/failure";
import { loadTags, searchAgain } from "@/lib/loaders";
import type { SnippetFormValues } from "@/lib/schema";
import { useSnippetStore } from "@/store/snippets";

function CreateSnippetForm({ location }: { location: Location }) {
  const navigate = useNavigate();
  const currentSnippet = useSnippetStore((s) => s.currentSnippet);
  useEffect(() => {
    if (currentSnippet) useSnippetStore.getState().setCurrentSnippet(null);
  }, [currentSnippet]);

  const submit = async (values: SnippetFormValues) => {
    let failure: unknown = new Error("No snippet answered");
    try {
      const created = await createSnippet(values, (error) => (failure = error));
      if (!created) throw failure;
      useSnippetStore.getState().addSnippet(created);
      void searchAgain();
      toast.success("Snippet created successfully");
      void loadTags();
      navigate(`/snippet/${created.id.id.String}`, { replace: true });
    } catch (error) {
      console.error("Error creating snippet:", error);
      showError("Failed to create snippet", error);
    }
  };

  return <SnippetForm submitButtonText="Create new Snippet" onSubmitHandle={submit} location={location} />;
}

export function CreateSnippetPage() {
  const navigate = useNavigate();
  const location = useLocation();
  return (
    <Card className="m-4 p-4">
      <div className="flex items-center">
        <SheetToggle className="-m-2 mr-4" />
        <Button variant="ghost" size="icon" className="-m-2" aria-label="Back" onClick={() => navigate(-1)}>
          <ChevronLeft />
        </Button>
      </div>
      <CreateSnippetForm location={location} />
    </Card>
  );
}
