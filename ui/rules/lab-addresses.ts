// The local lab serves the browser client and the seat service from this one origin.
export const labOrigin = "http://127.0.0.1:17883";
