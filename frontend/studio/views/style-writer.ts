// Per-frame views write the same custom properties and attributes on every animation frame; this
// remembers what each element last got so unchanged values cost no style or DOM work.

export interface StyleWriter {
  style(element: Element, property: string, value: string): void;
  attribute(element: Element, name: string, value: string | null): void;
  flag(element: Element, name: string, on: boolean): void;
}

export function createStyleWriter(): StyleWriter {
  const written = new WeakMap<Element, Map<string, string | null>>();
  const changed = (element: Element, key: string, value: string | null): boolean => {
    let values = written.get(element);
    if (!values) {
      values = new Map();
      written.set(element, values);
    }
    if (values.has(key) && values.get(key) === value) return false;
    values.set(key, value);
    return true;
  };
  return {
    style(element, property, value) {
      if (changed(element, `style:${property}`, value)) (element as HTMLElement).style.setProperty(property, value);
    },
    attribute(element, name, value) {
      if (!changed(element, name, value)) return;
      if (value === null) element.removeAttribute(name);
      else element.setAttribute(name, value);
    },
    flag(element, name, on) {
      this.attribute(element, name, on ? '' : null);
    },
  };
}
