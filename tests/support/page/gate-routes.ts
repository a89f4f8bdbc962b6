// Every route the console posts to its talk gate, in order, kept in `window.routes`: the session
// posts from the talk inputs' handlers at once and on every tick. Given to `addInitScript`, so it
// must hold everything it needs.
export function recordRoutes() {
  const routes: number[] = [];
  (window as unknown as { routes: number[] }).routes = routes;
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (this: MessagePort, message: unknown, ...rest: never[]) {
    if (message && typeof message === "object" && "route" in message) routes.push((message as { route: number }).route);
    return post.call(this, message, ...rest);
  } as typeof post;
}
