// Import hook for js-ballistics: its ES modules import each other without the
// ".js" ending ("./unit"), which node's resolver refuses. A relative specifier
// that fails is tried again with ".js" added. Registered by ballistics-peer.js.
export async function resolve(specifier, context, nextResolve) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    const relative = specifier.startsWith('./') || specifier.startsWith('../');
    if (!relative || specifier.endsWith('.js') || error.code !== 'ERR_MODULE_NOT_FOUND') throw error;
    return nextResolve(specifier + '.js', context);
  }
}
