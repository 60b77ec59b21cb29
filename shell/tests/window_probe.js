// Run by the window check inside the web view once a page has loaded: the
// page's own invoke where it has one, else the bare bridge.
const origin = window.location.origin;
const bridge = window.webkit?.messageHandlers?.pinebox;
const call = async (cmd, args) => {
  if (window.__pinebox) return window.__pinebox.invoke(cmd, args);
  if (!bridge) throw "no bridge";
  const reply = JSON.parse(await bridge.postMessage({ cmd, args }));
  if (!reply.ok) throw reply.value;
  return reply.value;
};
const outcome = async (cmd, args) => {
  try {
    return { ok: true, value: await call(cmd, args) };
  } catch (error) {
    return { ok: false, value: error };
  }
};
// The load event may come before the program's own page has run its module
// script on a loaded machine; wait for it, at most 20 s.
for (let i = 0; i < 200 && origin === "pinebox://localhost" && !window.__pinebox; ++i)
  await new Promise((resolve) => setTimeout(resolve, 100));
const result = {
  origin,
  page: typeof window.__pinebox,
  get_os: await outcome("get_os", {}),
  unknown: await outcome("x", {}),
  title: await outcome("plugin:window|title", {}),
};
// The page's policy keeps an added inline script from running. Only the
// program's own page has that policy, and only its report is waited for.
result.inline = await new Promise((resolve) => {
  document.addEventListener("securitypolicyviolation", (e) => resolve({ reported: e.effectiveDirective, ran: window.__inlineRan === true }));
  const s = document.createElement("script");
  s.textContent = "window.__inlineRan = true;";
  document.body.appendChild(s);
  setTimeout(() => resolve({ reported: null, ran: window.__inlineRan === true }), origin === "pinebox://localhost" ? 30000 : 0);
});
// The page renders after its first answers; wait for them (on a loaded
// machine that takes a while), at most 20 s.
for (let i = 0; i < 200 && window.__pinebox && !window.__pinebox.snippets.getState().os; ++i)
  await new Promise((resolve) => setTimeout(resolve, 100));
// Then the sidebar, drawn in a render after that answer, at most 20 s.
for (let i = 0; i < 200 && window.__pinebox && !document.body.innerText.includes("Application"); ++i)
  await new Promise((resolve) => setTimeout(resolve, 100));
result.text = document.body.innerText;
result.os = window.__pinebox?.snippets.getState().os;
return result;
