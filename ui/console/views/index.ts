// The header is part of every shell, so it carries the style sheet in.
export { ConsoleView } from "./ConsoleView";
export { Footer } from "./Footer";
export { Header } from "./Header";
export { SideColumn } from "./SideColumn";
export { Strips } from "./Strips";
