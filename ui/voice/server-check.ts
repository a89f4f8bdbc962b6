import { errorText, withoutPass } from "../common/errors";

// Whether the voice server takes a pass, asked before a host hands out a session's codes: a
// LiveKit server answers at its pass-validation address, to pages of any origin, without
// joining anyone. "unchecked" is a server that could not be asked or gave no verdict.
export type ServerCheck =
  { verdict: "accepted" } | { verdict: "refused"; detail: string } | { verdict: "unchecked"; detail: string };

const CHECK_MS = 8000;

// The server's web address for its signalling origin: ws becomes http, wss https.
const webOrigin = (origin: string) => origin.replace(/^ws/, "http");

export async function checkPass(origin: string, pass: string): Promise<ServerCheck> {
  // By hand: the Linux host's web engine predates AbortSignal.timeout.
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error(`No answer in ${CHECK_MS / 1000} s`)), CHECK_MS);
  let response: Response;
  try {
    response = await fetch(`${webOrigin(origin)}/rtc/validate?access_token=${encodeURIComponent(pass)}`, {
      credentials: "omit",
      cache: "no-store",
      signal: abort.signal,
    });
  } catch (error) {
    return { verdict: "unchecked", detail: errorText(error) };
  } finally {
    clearTimeout(timer);
  }
  if (response.ok) return { verdict: "accepted" };
  const detail = withoutPass(await response.text().catch(() => ""), pass).trim();
  // The server says "unauthorized" for a pass of a key it does not know or signed with another secret.
  if (response.status === 401) return { verdict: "refused", detail };
  return { verdict: "unchecked", detail: `${response.status} ${detail}`.trim() };
}
