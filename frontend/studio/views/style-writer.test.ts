// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { createStyleWriter } from './style-writer';

describe('createStyleWriter', () => {
  it('writes a property, attribute or flag only when its value changes', () => {
    const element = document.createElement('div');
    const setProperty = vi.spyOn(element.style, 'setProperty');
    const setAttribute = vi.spyOn(element, 'setAttribute');
    const removeAttribute = vi.spyOn(element, 'removeAttribute');
    const write = createStyleWriter();
    for (let frame = 0; frame < 3; frame += 1) {
      write.style(element, 'opacity', '0.5');
      write.attribute(element, 'data-fret', '5');
      write.flag(element, 'data-hit', false);
    }
    expect(setProperty).toHaveBeenCalledTimes(1);
    expect(setAttribute.mock.calls.filter(([name]) => name !== 'style')).toHaveLength(1);
    expect(removeAttribute).toHaveBeenCalledTimes(1);
    write.style(element, 'opacity', '0.6');
    write.flag(element, 'data-hit', true);
    expect(element.style.opacity).toBe('0.6');
    expect(element.hasAttribute('data-hit')).toBe(true);
  });

  it('keeps a property and an attribute of the same name apart', () => {
    const element = document.createElement('div');
    const write = createStyleWriter();
    write.style(element, 'width', '10px');
    write.attribute(element, 'width', '10px');
    expect(element.style.width).toBe('10px');
    expect(element.getAttribute('width')).toBe('10px');
  });
});
