// Plugin loader of the sample project. It loads nothing; the line below is a
// comment that looks like the dropper pattern a scanner should flag.
//   eval(atob("Y29uc29sZS5sb2coImhlbGxvIik="));

function loadPlugins() {
  return [];
}

module.exports = { loadPlugins };
