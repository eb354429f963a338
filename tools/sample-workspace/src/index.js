// Entry point of the sample project: prints a greeting.
const { greeting } = require('./strings');

function main() {
  console.log(greeting('workspace'));
}

main();
