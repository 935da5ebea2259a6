// Page functions that a lower layer of the page calls but a higher one provides: the
// pages the navigation rail opens, the controls of the static markup, the start-up steps,
// and the few pages the chat opens. The entry module provides them all at start-up;
// calling an unknown name is an error, so a misspelt name never skips a step in silence.

const providedFunctions = new Map();

export function providePageFunctions(functions) {
  for (const [name, fn] of Object.entries(functions)) {
    if (typeof fn !== 'function') throw new TypeError(`The page function ${name} is not a function.`);
    providedFunctions.set(name, fn);
  }
}

export function callPageFunction(name, ...args) {
  const fn = providedFunctions.get(name);
  if (fn) return fn(...args);
  throw new Error(`Mirrowvale has no page function named ${name}.`);
}

function pageArgumentOf(control) {
  const argument = control.getAttribute('data-page-argument');
  return argument === null ? undefined : argument;
}

// The element whose `attribute` names the action of an event on `target`, or null when
// there is none or a `data-page-contain` element comes first.
function closestControl(target, attribute) {
  if (!target || typeof target.closest !== 'function') return null;
  const control = target.closest(`[${attribute}], [data-page-contain]`);
  return control && control.hasAttribute(attribute) ? control : null;
}

// One delegated listener per kind of event for the controls of the static markup and of
// the shared markup builders, so no markup ever carries code:
// - `data-page-click`: the page function a click runs, given `data-page-argument` (or
//   nothing) and the control;
// - `data-page-dismiss`: the one a click on the element itself, not on its content, runs
//   (the backdrop of a dialog);
// - `data-page-change`: the one a change runs, given the event;
// - `data-page-input`: the one each input runs, given the field;
// - `data-page-keydown`: the one a key press runs, given the event and
//   `data-page-argument` (or nothing).
// A control inside a larger control (a button on a clickable card) must not also set off
// the larger one: an element marked `data-page-contain` ends the search for the control
// of a click or a key press, so whatever lies inside it and has no action of its own (a
// menu's summary, the gaps between buttons) does nothing. The closest element that has
// either attribute decides.
export function bindPageControls(root) {
  root.addEventListener('click', (event) => {
    const target = event.target;
    if (target.hasAttribute && target.hasAttribute('data-page-dismiss')) {
      callPageFunction(target.getAttribute('data-page-dismiss'));
      return;
    }
    const control = closestControl(target, 'data-page-click');
    if (!control || control.disabled) return;
    callPageFunction(control.getAttribute('data-page-click'), pageArgumentOf(control), control);
  });
  root.addEventListener('keydown', (event) => {
    const control = closestControl(event.target, 'data-page-keydown');
    if (control) callPageFunction(control.getAttribute('data-page-keydown'), event, pageArgumentOf(control));
  });
  root.addEventListener('change', (event) => {
    const control = event.target.closest('[data-page-change]');
    if (control) callPageFunction(control.getAttribute('data-page-change'), event);
  });
  root.addEventListener('input', (event) => {
    const control = event.target.closest('[data-page-input]');
    if (control) callPageFunction(control.getAttribute('data-page-input'), control);
  });
}
