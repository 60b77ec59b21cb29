import { useEffect, useState } from "react";
import { invoke } from "./invoke";

export default function App() {
  const [os, setOs] = useState<string | null>(null);
  useEffect(() => {
    invoke<string>("get_os")
      .then(setOs)
      .catch((error) => console.error("Error getting os:", error));
  }, []);
  return (
    <main className="frame">
      <h1>Pinebox</h1>
      <p data-testid="os">{os === null ? "Starting…" : `Running on ${os}`}</p>
    </main>
  );
}
