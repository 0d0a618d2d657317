// The page library's readers of outside values. Values from the core, from storage or from a
// text file are read leniently: anything of the wrong type counts as missing. Every page script
// reads its values through these instead of keeping its own copies.
// The library lives under window.ky.lib; this file loads first, the other library files add to it.
(function () {
  'use strict';

  const ky = (window.ky = window.ky || {});
  const lib = (ky.lib = ky.lib || {});

  /** Keys never copied from an outside object: they would reach the prototype chain. */
  const UNSAFE_KEYS = Object.freeze(new Set(['__proto__', 'constructor', 'prototype']));

  /**
   * @param {*} key
   * @returns {boolean} true for a text key that is safe to copy from an outside object
   */
  function isSafeKey(key) {
    return typeof key === 'string' && !UNSAFE_KEYS.has(key);
  }

  /**
   * @param {*} value
   * @returns {boolean} true for a number that is not NaN or infinite
   */
  function finite(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  /**
   * @param {*} value
   * @returns {boolean} true for a finite number above zero
   */
  function positive(value) {
    return finite(value) && value > 0;
  }

  /**
   * @param {*} value
   * @param {number} fallback
   * @returns {number} the value when it is a finite number, else the fallback
   */
  function numberOr(value, fallback) {
    return finite(value) ? value : fallback;
  }

  /**
   * @param {*} value
   * @param {*} fallback
   * @returns {*} the value when it is a text, else the fallback
   */
  function textOr(value, fallback) {
    return typeof value === 'string' ? value : fallback;
  }

  /**
   * @param {*} value
   * @returns {string} the value when it is a text, else the empty text
   */
  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  /**
   * @param {*} value
   * @returns {boolean} true for an object that is neither null nor an array
   */
  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  /**
   * @param {object} object
   * @param {string} key
   * @returns {boolean} true when the object has the key itself, not through its prototype
   */
  function hasOwn(object, key) {
    return object !== null && object !== undefined && Object.prototype.hasOwnProperty.call(object, key);
  }

  /**
   * @param {object} object
   * @param {string} key
   * @returns {*} the object's own value at the key, else undefined
   */
  function own(object, key) {
    return hasOwn(object, key) ? object[key] : undefined;
  }

  /**
   * A shallow copy of an outside object without the unsafe keys.
   * @param {*} value
   * @returns {object} the copy; {} for anything but a plain object
   */
  function safeCopy(value) {
    const copy = {};
    if (!isPlainObject(value)) return copy;
    for (const key of Object.keys(value)) if (isSafeKey(key)) copy[key] = value[key];
    return copy;
  }

  Object.assign(lib, { UNSAFE_KEYS, isSafeKey, finite, positive, numberOr, textOr, textOf, isPlainObject, hasOwn, own, safeCopy });
})();
