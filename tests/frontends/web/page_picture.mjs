// Photographs the web page in headless Chromium for docs/web-page.md: the main menu after the
// intro, in a tab of 1400 x 920, or with `phone` on a phone's screen (390 x 844 at a pixel
// ratio of 3, touch: the strip of keys under the picture).
//
//   ZARB_WEB_SITE=build/web/site node tests/frontends/web/page_picture.mjs OUT.png [phone]
import { VGA, cellHasColour, launchChromium, serveSite } from './page_harness.mjs';

const out = process.argv[2];
const { server, base } = await serveSite(process.env.ZARB_WEB_SITE);
const { browser, close } = await launchChromium();
try {
  const page = await browser.newPage();
  const phone = process.argv[3] === 'phone';
  await page.setViewport(phone ? { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }
    : { width: 1400, height: 920 });
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  if (phone) await page.tap('#screen'); else await page.keyboard.press('x');
  // The menu stands once its cursor, the magenta face in column 30, is on START 1 ZARB.
  await page.waitForFunction(cellHasColour, { timeout: 60000, polling: 100 }, 30, 23, VGA[5]);
  await page.screenshot({ path: out });
} finally {
  await close();
  server.close();
}
