// Event builders for the DOM tests: happy-dom's WheelEvent carries no modifier keys or pointer
// coordinates, so they are set on the event by hand.

export function pointer(type: string, x: number, y = 0, init: PointerEventInit = {}): PointerEvent {
  return new PointerEvent(type, {
    clientX: x,
    clientY: y,
    pointerId: 1,
    pointerType: 'mouse',
    button: 0,
    buttons: type === 'pointerup' ? 0 : 1,
    isPrimary: true,
    bubbles: true,
    cancelable: true,
    ...init,
  });
}

export function wheel(init: WheelEventInit & { clientX?: number }): WheelEvent {
  const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
  for (const key of ['ctrlKey', 'metaKey', 'shiftKey', 'altKey', 'clientX'] as const) {
    if (init[key] !== undefined) Object.defineProperty(event, key, { value: init[key] });
  }
  return event;
}
