// Per-frame views write the same properties and attributes on every animation frame; this remembers
// what each element last got so unchanged values cost no style or DOM work, and the check itself makes
// nothing new (no key strings) on a frame where nothing changed.

export interface StyleWriter {
  style(element: Element, property: string, value: string): void;
  attribute(element: Element, name: string, value: string | null): void;
  flag(element: Element, name: string, on: boolean): void;
}

export function createStyleWriter(): StyleWriter {
  const styles = new WeakMap<Element, Map<string, string>>();
  const attributes = new WeakMap<Element, Map<string, string | null>>();
  const changed = <T>(written: WeakMap<Element, Map<string, T>>, element: Element, key: string, value: T): boolean => {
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
      if (changed(styles, element, property, value)) (element as HTMLElement).style.setProperty(property, value);
    },
    attribute(element, name, value) {
      if (!changed(attributes, element, name, value)) return;
      if (value === null) element.removeAttribute(name);
      else element.setAttribute(name, value);
    },
    flag(element, name, on) {
      this.attribute(element, name, on ? '' : null);
    },
  };
}
