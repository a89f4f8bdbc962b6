// Draws the eight seat portraits (simple abstract heads) in Chromium's canvas and writes them
// as 128x128 colour JPEGs to ui/people/<n>.jpg. Run: npx tsx scripts/make-portraits.ts
import { writeFileSync } from "node:fs";
import { launchChromium } from "../tests/support/node/chromium";

const numbers = [32, 44, 12, 57, 51, 65, 75, 20];

// One look per portrait: background, skin, hair and shirt hues, hair style, head tilt.
const looks = numbers.map((n, i) => ({
  n,
  background: `hsl(${(n * 47) % 360} 38% ${30 + (i % 3) * 12}%)`,
  skin: `hsl(${20 + (n % 5) * 6} ${35 + (i % 4) * 8}% ${48 + (n % 4) * 9}%)`,
  hair: `hsl(${(n * 13) % 50} ${30 + (i % 2) * 25}% ${12 + (n % 6) * 8}%)`,
  shirt: `hsl(${(n * 97) % 360} 45% ${28 + (i % 4) * 10}%)`,
  style: i % 4,
  tilt: ((i % 3) - 1) * 0.06,
}));

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const images: string[] = await page.evaluate((all) => {
    return all.map((look) => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 128;
      const g = canvas.getContext("2d")!;
      g.fillStyle = look.background;
      g.fillRect(0, 0, 128, 128);
      g.translate(64, 64);
      g.rotate(look.tilt);
      g.translate(-64, -64);
      g.fillStyle = look.shirt;
      g.beginPath();
      g.ellipse(64, 132, 52, 40, 0, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = look.skin;
      g.fillRect(55, 78, 18, 20);
      g.beginPath();
      g.ellipse(64, 60, 24, 29, 0, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = look.hair;
      g.beginPath();
      if (look.style === 0) g.ellipse(64, 40, 26, 14, 0, Math.PI, Math.PI * 2);
      if (look.style === 1) g.ellipse(64, 52, 29, 34, 0, Math.PI * 0.95, Math.PI * 2.05);
      if (look.style === 2) g.arc(64, 44, 25, Math.PI * 1.05, Math.PI * 1.95);
      if (look.style === 3) {
        g.ellipse(64, 40, 27, 16, 0, Math.PI, Math.PI * 2);
        g.rect(37, 40, 9, 42);
        g.rect(82, 40, 9, 42);
      }
      g.fill();
      g.fillStyle = "#1c1c1e";
      for (const x of [55, 73]) {
        g.beginPath();
        g.arc(x, 61, 2.6, 0, Math.PI * 2);
        g.fill();
      }
      g.strokeStyle = "#3a2522";
      g.lineWidth = 2;
      g.beginPath();
      g.arc(64, 72, 7, Math.PI * 0.2, Math.PI * 0.8);
      g.stroke();
      return canvas.toDataURL("image/jpeg", 0.7);
    });
  }, looks);
  images.forEach((url, i) => {
    const file = new URL(`../ui/people/${numbers[i]}.jpg`, import.meta.url);
    writeFileSync(file, Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
  });
  console.log(`wrote ${images.length} portraits`);
} finally {
  await browser.close();
}
