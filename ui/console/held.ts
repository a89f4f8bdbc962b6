import type { TalkKey } from "../rules/seats";

// Source id (talk input) to the talk-key name it holds.
export type HeldKeys = Readonly<Record<string, TalkKey>>;

export const noKeys: HeldKeys = Object.freeze({});

export function pressed(map: HeldKeys, id: string, n: number): HeldKeys {
  const key: TalkKey = n === 1 ? "Mouse4" : "Mouse5";
  return map[id] === key ? map : { ...map, [id]: key };
}

export function released(map: HeldKeys, id: string): HeldKeys {
  if (!(id in map)) return map;
  const { [id]: _, ...rest } = map;
  return rest;
}

// The host's shortcuts and side buttons are held outside the window, so losing focus keeps them.
export function keepNative(map: HeldKeys): HeldKeys {
  const ids = Object.keys(map);
  if (ids.every((id) => id.startsWith("native"))) return map;
  return Object.fromEntries(ids.filter((id) => id.startsWith("native")).map((id) => [id, map[id]]));
}
