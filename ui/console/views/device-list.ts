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

// The media devices while `open`, listed afresh whenever they or the microphone permission
// change: browsers name the devices, and offer each one, only once the microphone is allowed.
export function useDeviceList(open: boolean): DeviceList {
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  const [failure, setFailure] = useState("");
  const [permission, setPermission] = useState<PermissionState | "">("");
  const [grants, setGrants] = useState(0);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    const list = () =>
      Promise.resolve()
        .then(() => navigator.mediaDevices.enumerateDevices())
        .then(
          (found) => {
            if (gone) return;
            setDevices(found);
            setFailure("");
          },
          () => !gone && setFailure(enumerateFailure),
        );
    void list();
    const media = navigator.mediaDevices;
    media?.addEventListener("devicechange", list);

    let status: PermissionStatus | undefined;
    const changed = () => {
      if (gone || !status) return;
      setPermission(status.state);
      if (status.state === "granted") setGrants((n) => n + 1);
      void list();
    };
    navigator.permissions?.query({ name: "microphone" as PermissionName }).then(
      (found) => {
        if (gone) return;
        status = found;
        setPermission(found.state);
        found.addEventListener("change", changed);
      },
      // A browser that does not tell this permission lists the devices as they come.
      () => undefined,
    );
    return () => {
      gone = true;
      setGrants(0);
      media?.removeEventListener("devicechange", list);
      status?.removeEventListener("change", changed);
    };
  }, [open]);

  return { devices, failure, permission, grants };
}
