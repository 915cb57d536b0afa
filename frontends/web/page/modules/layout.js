// The picture's place on the page: the largest scale that fits the space, in device pixels,
// refitted whenever the space changes; and whether this is a touch screen, which has the
// strip of keys, the touch hint and the phone's layouts (page.css).
import { blinkLayer, canvas } from './screen.js';

export const touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;

const stage = document.getElementById('stage');

// A whole number of device pixels per picture pixel keeps every pixel the same square. Where
// the largest such scale fills too little of the space, the picture fills the space instead,
// sampled nearest-neighbour: a picture pixel then covers n or n + 1 device pixels, and none
// is blended or lost. On a fine screen (a phone's: two or more device pixels to a CSS pixel)
// that unevenness is too small to see, and the whole scale must fill 90 %; elsewhere it shows
// a little, and the whole scale is kept down to 75 % (a laptop's 1366 x 768 would otherwise
// show 640 x 400). The canvas is always a whole number of device pixels, so no pixel of its
// edges is dropped or blended. A space smaller than the picture would lose rows and columns
// of it, strokes of the letters among them: there the picture keeps scale 1, the stage grows
// to hold it, and the page scrolls, showing as much of the picture as the tab can.
const wholeScaleFill = (ratio) => (ratio >= 2 ? 0.9 : 0.75);
let scrolledFor = '';
function fit() {
  const ratio = window.devicePixelRatio || 1;
  // The space the page offers, measured with the stage's own size let go; its exact size:
  // clientWidth and clientHeight round, and a stage of 234.8 pixels would get a picture of
  // 235 that it cannot hold.
  stage.style.minWidth = stage.style.minHeight = '';
  const space = stage.getBoundingClientRect();
  const fill = Math.min(space.width * ratio / 640, space.height * ratio / 400);
  const whole = Math.floor(fill);
  const small = whole < 1;
  const scale = small ? 1 : whole >= wholeScaleFill(ratio) * fill ? whole : fill;
  // Whole device pixels, so that the canvas's edges fall on them.
  const width = (Math.floor(640 * scale) / ratio) + 'px';
  const height = (Math.floor(400 * scale) / ratio) + 'px';
  canvas.style.width = blinkLayer.style.width = width;
  canvas.style.height = blinkLayer.style.height = height;
  if (small) {
    stage.style.minWidth = width;
    stage.style.minHeight = height;
    document.body.dataset.small = '';
    // Once for each size of the tab: a message shown later in the header is not scrolled away.
    const view = `${innerWidth}x${innerHeight}@${ratio}`;
    if (view !== scrolledFor) canvas.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    scrolledFor = view;
  } else {
    delete document.body.dataset.small;
    scrolledFor = '';
  }
}

export function setUpLayout() {
  if (touchScreen) document.body.dataset.touch = '';
  // The space is the tab less the header (which grows when a message shows) and the strip of
  // keys; the stage itself is not watched, since a small space stretches it.
  const observer = new ResizeObserver(fit);
  for (const part of [document.documentElement, document.querySelector('header'), document.getElementById('touchkeys')]) {
    observer.observe(part);
  }
  window.addEventListener('resize', fit);    // a new device pixel ratio (zoom)
  window.addEventListener('orientationchange', fit);  // a turned phone
  fit();
}
