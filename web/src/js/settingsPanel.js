// The rules of the Settings window: choices, sections, drop-down menus, sliders, the version and update line, and applying a change that came from another window, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  const api = {};

  if (typeof window !== 'undefined') window.kySettingsPanel = api;
})();
