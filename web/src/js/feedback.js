// The rules of the Feedback form: the message's count and limit, and its result, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  const api = {};

  if (typeof window !== 'undefined') window.kyFeedback = api;
})();
