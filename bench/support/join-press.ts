// An expression, run in a console page, that presses "Join with mic" and resolves with the ms
// until the join bar reads "· Live" (timed in the page, so the driver's own round trips stay
// out of it); it rejects with the console's alert, or after 40 s.
export const PRESS_JOIN = `new Promise((resolve, reject) => {
  const button = [...document.querySelectorAll(".join button")].find((b) => b.textContent === "Join with mic");
  if (!button) return reject(new Error("no Join with mic button"));
  const mode = document.querySelector(".join .mode");
  const timer = setTimeout(() => reject(new Error("not Live after 40 s: " + mode.textContent)), 40000);
  let start = 0;
  const check = () => {
    const alert = document.querySelector(".join [role=alert]");
    if (mode.textContent.endsWith("· Live")) {
      const took = performance.now() - start;
      observer.disconnect();
      clearTimeout(timer);
      resolve(took);
    } else if (alert && start) {
      observer.disconnect();
      clearTimeout(timer);
      reject(new Error(alert.textContent));
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  start = performance.now();
  button.click();
})`;

// Presses "Leave" and resolves once the join bar no longer reads "· Live".
export const PRESS_LEAVE = `new Promise((resolve, reject) => {
  const button = [...document.querySelectorAll(".join button")].find((b) => b.textContent === "Leave");
  if (!button) return reject(new Error("no Leave button"));
  const mode = document.querySelector(".join .mode");
  const timer = setTimeout(() => reject(new Error("still Live after 20 s")), 20000);
  const observer = new MutationObserver(() => {
    if (!mode.textContent.endsWith("· Live")) observer.disconnect(), clearTimeout(timer), resolve(true);
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  button.click();
})`;
