// Page scripts that read WebDriver screenshots (PNG, base64) through the page's own image decoder.

/** Defines `read(base64)` in a page script: the screenshot's ImageData. */
const readScreenshot = `
  const read = async (base64) => {
    const bitmap = new Image();
    bitmap.src = 'data:image/png;base64,' + base64;
    await bitmap.decode();
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height);
  };
  // The page script's own arguments end with the driver's callback: a box is an object, or absent.
  const boxOf = (image, box) =>
    typeof box === 'object' && box !== null ? box : { left: 0, top: 0, right: image.width, bottom: image.height };`;

/**
 * Counts the pixels of two screenshots that differ by more than 3 levels in a channel, inside a box
 * (`{ left, top, right, bottom }`) or over the whole image. Arguments: before, after[, box].
 */
export const countChangedPixels = `${readScreenshot}
  const [before, after, given] = arguments;
  const [a, b] = [await read(before), await read(after)];
  const box = boxOf(a, given);
  let changed = 0;
  for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); y++) {
    for (let x = Math.ceil(box.left); x < Math.floor(box.right); x++) {
      const i = (y * a.width + x) * 4;
      if (Math.max(Math.abs(a.data[i] - b.data[i]), Math.abs(a.data[i + 1] - b.data[i + 1]), Math.abs(a.data[i + 2] - b.data[i + 2])) > 3) changed += 1;
    }
  }
  return changed;`;

/** The mean of the three channels over the pixels inside a box. Arguments: shot, box. */
export const meanLevelInside = `${readScreenshot}
  const [shot, given] = arguments;
  const image = await read(shot);
  const box = boxOf(image, given);
  let sum = 0;
  let count = 0;
  for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); y++) {
    for (let x = Math.ceil(box.left); x < Math.floor(box.right); x++) {
      const i = (y * image.width + x) * 4;
      sum += (image.data[i] + image.data[i + 1] + image.data[i + 2]) / 3;
      count += 1;
    }
  }
  return sum / count;`;
