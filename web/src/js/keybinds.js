// The rules of the Keybinds section: key texts, key capture and the reasons a key shows, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  const api = {};

  if (typeof window !== 'undefined') window.kyKeybinds = api;
})();
