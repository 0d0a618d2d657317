// The rules of the Connection and Advanced options: the connection line, the network adapter, running as administrator and the logging switches, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  const api = {};

  if (typeof window !== 'undefined') window.kySettingsConnection = api;
})();
