// Cross-origin isolation, which WebAssembly threads need, on any static host. As a page script
// it installs itself as the page's service worker (once; the page reloads under it). As the
// service worker it adds the two headers to every same-origin response.
if (typeof window === "undefined") {
  self.addEventListener("install", () => self.skipWaiting());
  self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
  self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.cache === "only-if-cached" && request.mode !== "same-origin") return;
    event.respondWith(fetch(request).then((response) => {
      if (response.status === 0) return response;
      const headers = new Headers(response.headers);
      headers.set("Cross-Origin-Embedder-Policy", "require-corp");
      headers.set("Cross-Origin-Opener-Policy", "same-origin");
      headers.set("Cross-Origin-Resource-Policy", "same-origin");
      return new Response(response.body,
                          {status: response.status, statusText: response.statusText, headers});
    }));
  });
} else if (!window.crossOriginIsolated && window.isSecureContext && navigator.serviceWorker) {
  const reloaded = sessionStorage.getItem("halvane-coi-reload");
  navigator.serviceWorker.register(document.currentScript.src).then((registration) => {
    if (navigator.serviceWorker.controller || reloaded) return;
    sessionStorage.setItem("halvane-coi-reload", "1");
    const reload = () => window.location.reload();
    if (registration.active) reload();
    else (registration.installing || registration.waiting)
        .addEventListener("statechange", (event) => {
          if (event.target.state === "activated") reload();
        });
  });
}
