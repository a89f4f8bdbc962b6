import { useEffect, useState } from "preact/hooks";

const enumerateFailure = "Could not enumerate devices. Use your system defaults.";

export interface DeviceList {
  devices: MediaDeviceInfo[];
  failure: string;
  // The page's microphone permission, "" where the browser does not tell.
  permission: PermissionState | "";
  // How often the user has allowed the microphone since the list was opened.
  grants: number;
}

// The media devices, listed once each time the panel opens and not again while it stays open
// (browsers name them only once the microphone is allowed: the next opening shows the names).
// A failed listing keeps its note, also after a later one succeeds. The microphone permission
// is followed while open, so a refusal can be explained and a grant can retry the check.
export function useDeviceList(open: boolean): DeviceList {
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  const [failure, setFailure] = useState("");
  const [permission, setPermission] = useState<PermissionState | "">("");
  const [grants, setGrants] = useState(0);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    Promise.resolve()
      .then(() => navigator.mediaDevices.enumerateDevices())
      .then(
        (found) => !gone && setDevices(found),
        () => !gone && setFailure(enumerateFailure),
      );

    let status: PermissionStatus | undefined;
    const changed = () => {
      if (gone || !status) return;
      setPermission(status.state);
      if (status.state === "granted") setGrants((n) => n + 1);
    };
    navigator.permissions?.query({ name: "microphone" as PermissionName }).then(
      (found) => {
        if (gone) return;
        status = found;
        setPermission(found.state);
        found.addEventListener("change", changed);
      },
      // A browser that does not tell this permission shows the general note.
      () => undefined,
    );
    return () => {
      gone = true;
      setGrants(0);
      status?.removeEventListener("change", changed);
    };
  }, [open]);

  return { devices, failure, permission, grants };
}
