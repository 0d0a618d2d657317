// The rules of the Meter Settings and Appearance options: slider values, the player limit, the monitor menu, the theme menu and the plugin colours, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  const api = {};

  if (typeof window !== 'undefined') window.kySettingsLooks = api;
})();
