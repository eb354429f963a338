// What a page's scripts can reach of the desktop host. Whatever the web view,
// the page API is the only way in: the web view's native channel to the host
// stays out of the page's world and out of every frame, and the API object
// itself holds no handle a page could use around it.
'use strict';

// Backend-specific: where each web view puts its channel to the native host
// in a script world that is given one. A new backend adds its entry here.
const NATIVE_CHANNELS = {
  // WebKitGTK: `webkit.messageHandlers`, in a world with a script message handler.
  'window.webkit': () => window.webkit,
  // WebKitGTK: the bridge's entries for the host's events and for the large
  // answers the app's web process extension hands over.
  'tessalyHostMessage': () => globalThis.tessalyHostMessage,
  'tessalyHostText': () => globalThis.tessalyHostText,
  // WebView2: `chrome.webview`, with postMessage and the host objects.
  'window.chrome.webview': () => window.chrome && window.chrome.webview,
};

// The names of the native channels this world reaches.
function reachableNativeChannels() {
  return Object.keys(NATIVE_CHANNELS).filter((name) => Boolean(NATIVE_CHANNELS[name]()));
}

// The paths of everything reachable through the properties of value that is
// not a primitive, a function or a plain object: a port, a window, any other
// object with behaviour of its own; and accessors, which could hand one out.
function handlesIn(value, path, seen = new Set()) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return [];
  if (seen.has(value)) return [];
  seen.add(value);
  const prototype = Object.getPrototypeOf(value);
  if (typeof value === 'object' && prototype !== Object.prototype && prototype !== null) {
    return [`${path} (${Object.prototype.toString.call(value)})`];
  }
  const found = [];
  for (const key of Reflect.ownKeys(value)) {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    const at = `${path}.${String(key)}`;
    if ('get' in descriptor || 'set' in descriptor) found.push(`${at} (accessor)`);
    else found.push(...handlesIn(descriptor.value, at, seen));
  }
  return found;
}
