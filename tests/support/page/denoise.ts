// The strong noise suppressor alone, for tests and benchmarks in a page.
export { createDenoiser } from "../../../ui/voice/denoise";
