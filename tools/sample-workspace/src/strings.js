// Text helpers of the sample project.

function greeting(name) {
  return `Hello from the ${name}`;
}

// An old banner kept as a hex-escaped string; it only spells out a greeting.
const legacyBanner = "\x48\x65\x6c\x6c\x6f\x20\x66\x72\x6f\x6d\x20\x74\x68\x65\x20\x73\x61\x6d\x70\x6c\x65\x20\x77\x6f\x72\x6b\x73\x70\x61\x63\x65";

module.exports = { greeting, legacyBanner };
