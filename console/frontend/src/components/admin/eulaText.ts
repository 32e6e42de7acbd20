/** Kestrum's end-user agreement, shown once before the console is first used. */
export const EULA_TITLE = 'END-USER LICENSE AGREEMENT'

export const EULA_PARAGRAPHS = [
  'This agreement is between you and the supplier of this device for the Kestrum configuration suite ("the Software") installed on it. By choosing Agree you accept these terms; if you do not accept them, choose Disagree and the console closes.',
  '1. Use. You may use the Software only on the device it was delivered with, to read and change that device\'s settings and to run its diagnostic tools.',
  '2. Changes to the device. The Software changes system settings, file-system protection, start-up behaviour and kernel options, and may restart the device. Make sure that no work is lost and that the device is not in productive use before you apply a change. You are responsible for the settings you choose.',
  '3. Tools. Stress, power-cycle and benchmark tools put the device under heavy load on purpose. Run them only where overheating, data loss or an unexpected restart can do no harm.',
  '4. No warranty. The Software is provided "as is", without warranty of any kind, to the extent the law allows. The supplier is not liable for lost data, lost production or damage that results from its use.',
  '5. Restrictions. You may not copy, sell or distribute the Software apart from the device, nor remove notices of ownership from it.',
  '6. Records. Accepting this agreement is recorded on the device, so it is asked for only once.',
]
