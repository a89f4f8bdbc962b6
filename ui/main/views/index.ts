// The header is part of every shell, so it carries the style sheet in.
export { ConsoleView } from "./ConsoleView";
export { Avatar, IconButton, LevelControl, ListenButton, TalkButton, Wave } from "./controls";
export { Footer } from "./Footer";
export { Header } from "./Header";
export { Icon, type IconName } from "./icons";
export { Logo } from "./Logo";
export { SideColumn } from "./SideColumn";
export { Strips } from "./Strips";
