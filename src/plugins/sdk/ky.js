// The plugin interface: the global `ky` object through which a plugin page
// listens for the meter's events and calls it.
(function () {
  'use strict';
  Object.defineProperty(window, 'ky', { value: Object.freeze({ apiVersion: 1 }), enumerable: true });
})();
